#version 110
// The environment behind the scene: a screen quad whose texture
// coordinates, turned by texture unit 1's matrix, look up the cube.
void main()
{
    gl_TexCoord[0] = gl_TextureMatrix[1] * gl_MultiTexCoord0;
    gl_Position = ftransform();
}
